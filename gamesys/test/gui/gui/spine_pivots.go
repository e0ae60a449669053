components { id: "gui" component: "/gui/spine_pivots.guic" }
