components { id: "tiles" component: "/test/emptied.tilemapc" }
components { id: "co" component: "/test/emptied_map.collisionobjectc" }
components { id: "script" component: "/test/step.scriptc" }
