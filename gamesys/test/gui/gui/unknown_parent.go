components { id: "gui" component: "/gui/unknown_parent.guic" }
