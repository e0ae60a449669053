components { id: "spine" component: "/main/quad.spinemodelc" }
components { id: "script" component: "/test/step.scriptc" }
