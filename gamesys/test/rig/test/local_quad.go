components { id: "model" component: "/test/local_quad.modelc" }
components { id: "script" component: "/test/step.scriptc" }
