components { id: "spine" component: "/test/wave.spinemodelc" }
components { id: "script" component: "/test/step.scriptc" }
