components { id: "gui" component: "/gui/scripted.guic" }
