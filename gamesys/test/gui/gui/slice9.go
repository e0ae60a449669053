components { id: "gui" component: "/gui/slice9.guic" }
