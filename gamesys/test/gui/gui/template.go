components { id: "gui" component: "/gui/template.guic" }
