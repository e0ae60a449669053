components { id: "co" component: "/main/box.collisionobjectc" }
