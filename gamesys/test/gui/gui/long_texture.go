components { id: "gui" component: "/gui/long_texture.guic" }
