components { id: "script" component: "/main/main.scriptc" }
components { id: "hud" component: "/main/hud.guic" }
