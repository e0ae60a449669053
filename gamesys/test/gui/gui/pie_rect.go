components { id: "gui" component: "/gui/pie_rect.guic" }
