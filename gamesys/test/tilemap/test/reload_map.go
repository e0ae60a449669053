components { id: "tiles" component: "/test/reload.tilemapc" }
components { id: "co" component: "/test/reload_map.collisionobjectc" }
components { id: "script" component: "/test/step.scriptc" }
