components { id: "hud" component: "/main/hud.guic" }
