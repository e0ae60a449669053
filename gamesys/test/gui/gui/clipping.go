components { id: "gui" component: "/gui/clipping.guic" }
