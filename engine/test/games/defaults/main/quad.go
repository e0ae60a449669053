components { id: "spine" component: "/main/quad.spinemodelc" }
