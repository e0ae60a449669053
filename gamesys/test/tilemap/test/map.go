components { id: "tiles" component: "/main/level.tilemapc" }
components { id: "co" component: "/main/map.collisionobjectc" }
components { id: "script" component: "/test/step.scriptc" }
