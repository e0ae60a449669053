components { id: "gui" component: "/gui/bad_layer.guic" }
