components { id: "gui" component: "/gui/spine_reload.guic" }
