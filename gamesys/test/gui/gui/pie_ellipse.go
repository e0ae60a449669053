components { id: "gui" component: "/gui/pie_ellipse.guic" }
