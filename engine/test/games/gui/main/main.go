components { id: "script" component: "/main/main.scriptc" }
components { id: "hud" component: "/main/hud.guic" }
components { id: "hud2" component: "/main/hud.guic" }
components { id: "factory" component: "/main/spawn.factoryc" }
components { id: "cfactory" component: "/main/spawn.collectionfactoryc" }
