components { id: "gui" component: "/gui/spine_event.guic" }
