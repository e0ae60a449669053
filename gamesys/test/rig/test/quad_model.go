components { id: "model" component: "/main/quad.modelc" }
components { id: "script" component: "/test/step.scriptc" }
