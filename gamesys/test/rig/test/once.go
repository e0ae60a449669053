components { id: "model" component: "/test/once.modelc" }
components { id: "script" component: "/test/step.scriptc" }
