components { id: "co" component: "/main/hill.collisionobjectc" }
