components { id: "script" component: "/main/reload.scriptc" }
components { id: "hud" component: "/main/hud.guic" }
components { id: "spine_factory" component: "/main/spine.factoryc" }
