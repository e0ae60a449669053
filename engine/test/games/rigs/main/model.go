components { id: "model" component: "/main/quad.modelc" }
