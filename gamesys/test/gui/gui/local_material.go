components { id: "gui" component: "/gui/local_material.guic" }
