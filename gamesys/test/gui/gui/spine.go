components { id: "gui" component: "/gui/spine.guic" }
