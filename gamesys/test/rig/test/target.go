components { id: "script" component: "/test/step.scriptc" }
