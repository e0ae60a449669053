components { id: "mesh" component: "/main/world.meshc" }
