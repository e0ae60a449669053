components { id: "model" component: "/test/chain.modelc" }
components { id: "script" component: "/test/step.scriptc" }
