components { id: "fx" component: "/main/spark.particlefxc" }
components { id: "script" component: "/test/step.scriptc" }
