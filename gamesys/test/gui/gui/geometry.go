components { id: "gui" component: "/gui/geometry.guic" }
