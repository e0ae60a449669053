components { id: "tiles" component: "/main/level.tilemapc" }
components { id: "co" component: "/main/map.collisionobjectc" }
