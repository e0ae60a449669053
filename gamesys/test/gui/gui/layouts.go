components { id: "gui" component: "/gui/layouts.guic" }
