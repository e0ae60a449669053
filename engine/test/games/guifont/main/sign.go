components { id: "label" component: "/main/sign.labelc" }
