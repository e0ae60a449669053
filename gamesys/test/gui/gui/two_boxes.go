components { id: "gui" component: "/gui/two_boxes.guic" }
