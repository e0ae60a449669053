components { id: "gui" component: "/gui/dynamic_texture.guic" }
