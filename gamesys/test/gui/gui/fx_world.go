components { id: "gui" component: "/gui/fx_world.guic" }
