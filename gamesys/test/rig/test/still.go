components { id: "spine" component: "/test/still.spinemodelc" }
components { id: "script" component: "/test/step.scriptc" }
