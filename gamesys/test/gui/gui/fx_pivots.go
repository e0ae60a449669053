components { id: "gui" component: "/gui/fx_pivots.guic" }
