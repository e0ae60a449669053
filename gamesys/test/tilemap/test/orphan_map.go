components { id: "tiles" component: "/test/orphan.tilemapc" }
components { id: "co" component: "/test/orphan_map.collisionobjectc" }
components { id: "script" component: "/test/step.scriptc" }
