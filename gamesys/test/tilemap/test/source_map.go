components { id: "tiles" component: "/test/source_map.tilemapc" }
components { id: "co" component: "/test/source_map.collisionobjectc" }
components { id: "script" component: "/test/step.scriptc" }
