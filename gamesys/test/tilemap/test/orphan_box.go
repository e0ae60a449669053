components { id: "co" component: "/test/orphan_box.collisionobjectc" }
components { id: "script" component: "/test/step.scriptc" }
