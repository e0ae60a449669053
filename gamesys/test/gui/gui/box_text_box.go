components { id: "gui" component: "/gui/box_text_box.guic" }
