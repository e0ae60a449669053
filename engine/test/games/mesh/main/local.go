components { id: "mesh" component: "/main/local.meshc" }
