components { id: "gui" component: "/gui/bad_indices.guic" }
