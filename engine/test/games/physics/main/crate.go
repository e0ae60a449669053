components { id: "co" component: "/main/crate.collisionobjectc" }
