components { id: "tiles" component: "/main/level.tilemapc" }
