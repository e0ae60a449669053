components { id: "gui" component: "/gui/too_many_nodes.guic" }
