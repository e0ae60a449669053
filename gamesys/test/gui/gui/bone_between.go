components { id: "gui" component: "/gui/bone_between.guic" }
