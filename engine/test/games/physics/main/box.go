components { id: "co" component: "/main/box.collisionobjectc" }
components { id: "script" component: "/main/box.scriptc" }
