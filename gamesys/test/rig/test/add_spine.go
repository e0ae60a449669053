components { id: "spine" component: "/test/add.spinemodelc" }
components { id: "script" component: "/test/step.scriptc" }
